export default {
  name: 'Orvane Pellan',
  title: 'Orvane Pellan',
  subtitle: '飞控配置助手',
}
