// 账户：登录。
export default {
  signIn: '登录',
  notSetUp: '此版本尚未接入账户服务。',
}
